// Native-only entry point: the source the engine reads from in place of the page script.
#pragma once

#include "host_io.h"

struct VexiContext;

int vexi_native_set_source(VexiContext* ctx, const HostSource* source);
