// The long jobs: the box blur and the bleed of a layer run on the window's
// thread, a hundred rows at a time, with the window's events handled, its
// progress bar moved and a blur whose request was replaced given up between
// them. The pixels come from imageops' kernels (BoxBlurRows, BleedRows);
// the jobs reach the window only through a JobHost.
//
// Box blur protocol, observable through the JobHost:
//   - While another box blur runs (BlurBusy), the call returns at once and
//     changes nothing.
//   - The progress maximum is set to 2 × height. In each pass, at the start of
//     every row y: the supersession test (the host's current bounds must
//     still equal low and high), then for y = 0, 100, 200, …: PumpMessages,
//     then the position pass × height + y.
//   - A failed test gives up: the caption becomes
//     "<low>/<current low> : <high>/<current high>", the image keeps what it
//     held after the last completed pass, and the position returns to 0.
//   - If the host reports the image released, the job stops without writing
//     it and the position returns to 0.
//   - A finished job leaves the two-pass result in the image and the position
//     at 0. BlurBusy is clear again on every way out.
//   The rows between two pumps are computed ahead of their tests; the row
//   tests and pumps keep their order.
//
// Bleed protocol, observable through the JobHost:
//   - While another bleed runs (BleedBusy), the call returns at once.
//   - A strength without a centre weight (imageops/bleed.h) raises
//     std::domain_error before anything changes.
//   - Progress maximum = height; for rows y = 0, 100, 200, …: PumpMessages,
//     then position y. The filtered rows replace the image's rows after the
//     last row; the position then returns to 0 and BleedBusy is cleared.
//   - If the host reports the image released, the filter stops without
//     writing it.
#pragma once

#include "document/job_host.h"
#include "imageops/image.h"

namespace document {

// True while a box blur job runs, and while a bleed job runs.
extern bool BlurBusy;
extern bool BleedBusy;

// The box blur (imageops/box_blur.h) of `image` in place, requested for the
// luminance bounds low and high.
JobResult BoxBlurJob(imageops::Image& image, int radius, int low, int high, JobHost& host);

// The bleed (imageops/bleed.h) of `image` in place.
JobResult BleedJob(imageops::Image& image, double strength, JobHost& host);

}  // namespace document
