// What the process sets up before anything else runs, for `animefx render`
// (and, for the standard streams, for the window too).
#pragma once

namespace cli {

// Opens /dev/null on each of descriptors 0, 1 and 2 that is closed, the
// wrong way round (standard input for writing, the others for reading), so
// that no file or descriptor the program opens later takes their number
// and reading or writing them still fails with the true reason, "Bad file
// descriptor". Call it first, before the application object opens its own
// descriptors.
void KeepStandardStreamsOpen();

// The signals of `animefx render`: a closed pipe (SIGPIPE) and the file
// size limit (SIGXFSZ) make a write fail with the system's reason instead
// of ending the program; SIGINT, SIGTERM and SIGHUP remove the temporary
// file being written and end it, unless the caller ignored them
// (document/interrupts.h). Call it from the main thread, before other
// threads start.
void SetUpRenderSignals();

}  // namespace cli
