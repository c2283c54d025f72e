#pragma once
// The options of every conversion to a temporary file, in order, between the conversion's
// output ("-o FILE") and its frame size ("-vf" and the scale). The program writes them on each
// conversion's command line and the encoder's check of the join plans every conversion with
// the same words, so what the check approves is what the conversions run. Plain C++: the
// encoder builds without Qt.

#include <array>
#include <string_view>

inline constexpr std::array<std::string_view, 6> kConversionOptions{"-oac", "mp3lame", "-ovc",
                                                                    "lavc", "-ofps",   "30"};
// The option that takes the frame size, as "scale=" and the size.
inline constexpr std::string_view kConversionScaleOption = "-vf";
