#pragma once

// The stand-in's counterpart of the system header: each area of the stand-in adds its header here.
#include "winapi/base.h"
#include "winapi/com.h"
#include "winapi/window.h"
