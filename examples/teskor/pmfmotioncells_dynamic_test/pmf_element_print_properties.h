// The property table: every property of an element with its access flags, current value, type,
// range and default, printed to standard output.
#pragma once

#include <pmf/pmf.h>

// Prints the table of |element|'s properties with g_print.
void pmf_element_print_properties(PmfElement *element);
