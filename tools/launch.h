// pmf-launch-0.10: the parts of the program, one file each.
#pragma once

#include <pmf/pmf.h>

namespace pmf::tools {

// What the command line asked for.
struct LaunchSettings {
  bool messages = false;         // print every message of the bus
  bool tags = false;             // print the tags found
  bool quiet = false;            // no progress lines
  bool eos_on_shutdown = false;  // an interrupt ends the stream instead of stopping at once
};

// launchrun.cpp: takes |pipeline| to PLAYING, waiting for its preroll, runs it until the end
// of the stream, an error or an interrupt, then takes it down to NULL. Returns the exit
// status: 0, or 1 after an error.
int run_pipeline(PmfElement *pipeline, const LaunchSettings &settings);

// Prints a progress line (printf style) unless the settings say quiet.
void print_progress(const LaunchSettings &settings, const gchar *format, ...) G_GNUC_PRINTF(2, 3);

// launchprint.cpp: messages in the words of the program.
// "Got message #12 from element "sink" (eos): no message details"
void print_message(PmfMessage *message);
// The tags of a tag message, one value a line.
void print_tags(PmfMessage *message);
// An error, warning or info message, with its debug text.
void print_report(PmfMessage *message);

// faulthandler.cpp: on a segmentation fault, says so and keeps the process waiting for a
// debugger to be attached, instead of dying; an interrupt then ends it.
void install_fault_handler();

}  // namespace pmf::tools
