#pragma once
// The options of every conversion to a temporary file, in order, between the conversion's
// output ("-o FILE") and its video filters ("-vf" and the frame size with the fit). The program writes them on each
// conversion's command line and the encoder's check of the join plans every conversion with
// the same words, so what the check approves is what the conversions run. Plain C++: the
// encoder builds without Qt.

#include <array>
#include <string_view>

inline constexpr std::array<std::string_view, 6> kConversionOptions{"-oac", "mp3lame", "-ovc",
                                                                    "lavc", "-ofps",   "30"};
// The option that takes the video filters: "scale=" and the frame size, or the chain that keeps
// the pictures in proportion.
inline constexpr std::string_view kConversionScaleOption = "-vf";
