#include "CheckJoin.h"

#include "Codecs.h"
#include "CommandLine.h"
#include "common/ConversionOptions.h"

namespace encoder {

std::vector<std::string> conversionOptions(const std::string& videoFilters)
{
    std::vector<std::string> words(kConversionOptions.begin(), kConversionOptions.end());
    words.emplace_back(kConversionScaleOption);
    words.push_back(videoFilters);
    return words;
}

InputInfo convertedInput(const EncodePlan& conversion)
{
    InputInfo info;
    info.formatName = "avi";
    bool lengthKnown = !conversion.segments.empty();
    for (const Segment& segment : conversion.segments)
        lengthKnown = lengthKnown && segment.length > 0;
    info.duration = lengthKnown ? conversion.totalDuration : -1.0;
    info.hasVideo = true;
    info.width = conversion.width;
    info.height = conversion.height;
    info.frameRate = conversion.frameRate;
    // A conversion always writes sound: silence where its input has none.
    info.hasAudio = true;
    info.sampleRate = conversion.sampleRate;
    info.channels = conversion.channels;
    return info;
}

std::string checkJoin(const EncoderSettings& settings, const std::vector<InputInfo>& inputs)
{
    const std::string videoFilters = settings.checkJoin.value_or("scale=");
    // The conversion's own command line, read by the same parser as a conversion run. The
    // input is a stand-in word: a file name is never read as an option here.
    std::vector<std::string> words = {"input", "-o", "converted.avi"};
    for (const std::string& option : conversionOptions(videoFilters))
        words.push_back(option);
    const ParseResult conversion = parseCommandLine(words);
    if (!conversion.ok())
        return "the frame size cannot be used: " + conversion.error;

    std::vector<InputInfo> converted;
    for (size_t i = 0; i < settings.inputs.size() && i < inputs.size(); ++i) {
        EncoderSettings one = conversion.settings;
        one.inputs = {settings.inputs[i]};
        const PlanResult planned = makePlan(one, {inputs[i]}, aviContainer());
        if (!planned.ok())
            return "\"" + settings.inputs[i] + "\" cannot be converted: " + planned.error;
        converted.push_back(convertedInput(planned.plan));
    }

    const PlanResult join =
        makePlan(settings, converted, containerForExtension(extensionOf(settings.output)));
    return join.ok() ? std::string() : join.error;
}

} // namespace encoder
