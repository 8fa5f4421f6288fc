// The motion-cells test's commands: "property value" pairs read from a stream, each setting
// one property of the element while the video plays.
#pragma once

#include <pmf/pmf.h>

#include <cstdio>

// Sets |name| of |element| from |text| as a value of |type| (a fundamental type the commands
// take); |value| is initialised to |type| and holds what was set. Any other type is refused
// with a message on standard error.
void setProperty(PmfElement *element, const gchar *name, const gchar *text, GType type,
                 GValue *value);

// Reads commands from |in| until "q" (as either word) or its end.
void read_commands(FILE *in, PmfElement *element);
