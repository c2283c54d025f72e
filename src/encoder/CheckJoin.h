#pragma once
// The check behind -checkjoin: before any conversion runs, tell whether the join at the end
// of a job would work. The job converts every input into a temporary AVI with
//     INPUT -o TEMP.avi -oac mp3lame -ovc lavc -ofps 30 -vf FILTERS
// and then joins the temporary files with the join's own options. The check is given the
// join's command line with the original inputs in place of the temporary files, plus
// "-checkjoin FILTERS"; it plans every conversion as a conversion run would, describes each
// temporary file from its plan, and plans the join against those descriptions. Nothing is
// encoded and no file is written.

#include "EncodePlan.h"
#include "EncoderSettings.h"
#include "InputInfo.h"

#include <string>
#include <vector>

namespace encoder {

// The options every conversion run of the program adds after its input and output, ending in
// "-vf" and its video filters.
std::vector<std::string> conversionOptions(const std::string& videoFilters);

// What a later run reads from the temporary file that a conversion plan writes.
InputInfo convertedInput(const EncodePlan& conversion);

// Checks the join of `settings` (a join command line with -checkjoin) over the probed
// original inputs. Returns the empty text when every conversion and the join can be done,
// else the reason in one line.
std::string checkJoin(const EncoderSettings& settings, const std::vector<InputInfo>& inputs);

} // namespace encoder
