#include "Clips.h"
