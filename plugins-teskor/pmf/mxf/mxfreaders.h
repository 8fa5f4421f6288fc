// What MXF reading needs before a file is read: the metadata quarks, the essence handlers and
// the tags the demuxer posts. Called once, by the module's start-up or a program that reads
// MXF without the registry.
#pragma once

void mxf_readers_init();
