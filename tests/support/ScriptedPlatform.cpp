#include "ScriptedPlatform.h"
