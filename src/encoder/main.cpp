// "asapi.dll": the encoder executable beside the program. It takes MEncoder's command-line
// syntax and does the work with FFmpeg.

#include "EncoderRun.h"

#include <string>
#include <vector>

int main(int argc, char** argv)
{
    std::string name = argc > 0 ? argv[0] : "asapi.dll";
    if (const size_t slash = name.rfind('/'); slash != std::string::npos)
        name.erase(0, slash + 1);
    return encoder::runEncoder(name, std::vector<std::string>(argv + 1, argv + argc));
}
