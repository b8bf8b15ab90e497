#pragma once

// The stand-in's counterpart of the system header: each area of the stand-in adds its header here.
#include "winapi/base.h"
#include "winapi/com.h"
#include "winapi/data_protection.h"
#include "winapi/environment.h"
#include "winapi/errors.h"
#include "winapi/internet_errors.h"
#include "winapi/known_folders.h"
#include "winapi/language.h"
#include "winapi/module.h"
#include "winapi/registry.h"
#include "winapi/startup_task.h"
#include "winapi/text.h"
#include "winapi/version.h"
#include "winapi/window.h"
#include "winapi/winrt_async.h"
#include "winapi/winrt_base.h"
