// Maps the include path of the framework's VST2 wrapper onto the free FST header.
#pragma once
#include "fst_bridge.h"
