#pragma once

// libVestra.so exports its API through this one macro; everything else in it
// (including its own copy of the foundation) stays hidden. On this platform
// the same attribute serves the library and its users.
#define VESTRA_EXPORT __attribute__((visibility("default")))
