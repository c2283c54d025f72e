// "asapi.dll": the encoder executable beside the program. It takes MEncoder's command-line
// syntax and does the work with FFmpeg.

#include "EncoderRun.h"

#include <clocale>
#include <string>
#include <vector>

int main(int argc, char** argv)
{
    // File names are UTF-8 whatever the environment says; MediaInfo converts them through the
    // character type of the locale.
    if (!std::setlocale(LC_CTYPE, "C.UTF-8"))
        std::setlocale(LC_CTYPE, "");
    std::string name = argc > 0 ? argv[0] : "asapi.dll";
    if (const size_t slash = name.rfind('/'); slash != std::string::npos)
        name.erase(0, slash + 1);
    return encoder::runEncoder(name, std::vector<std::string>(argv + 1, argv + argc));
}
