// placeholder
#include "textio/value_writer.h"
