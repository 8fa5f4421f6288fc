// The sprinkle programs' common part: a mixer chain that plays all the time, and a timer that
// adds a new source branch every 100 ms and removes each branch three ticks after it came.
#pragma once

#include <pmf/pmf.h>

namespace examples {

// The output chain and the loop, shared with the branch code of each program.
extern PmfElement *pipeline;
extern PmfElement *adder;

// What one program adds as a source branch.
struct SprinkleBranches {
  guint total;                    // branches added in all
  gint channels;                  // of the mixed sound
  gpointer (*add)(guint number);  // adds branch |number| (from 0) and returns its record
  void (*remove)(gpointer info);  // prints, removes and frees a record
  void (*after_tick)();           // runs after each tick, or nullptr
};

// Prints the message's source, type and structure, as both bus handlers do.
void print_message(PmfMessage *message);

// The programs' main: builds and plays the output chain, sprinkles the branches until the
// stream ends, then removes what is left.
int sprinkle_main(int argc, char *argv[], const SprinkleBranches &branches);

}  // namespace examples
