#include "common/text_format.h"
