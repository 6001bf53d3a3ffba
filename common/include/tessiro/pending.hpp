#pragma once
// Marks the body of a function that a later piece of work builds. The body
// gives the neutral answer its callers expect; the marker does nothing at run
// time and is deleted when the function is built.
#define TSR_PENDING(name) static_cast<void>(sizeof(name))
