// placeholder
#include "smoothing/adaptive_smooth.h"
