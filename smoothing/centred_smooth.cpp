// placeholder
#include "smoothing/centred_smooth.h"
