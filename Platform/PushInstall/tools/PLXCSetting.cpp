// PLXCSetting.exe: the settings program the console service copies to a managed computer
// (src/SettingsTool.h).
#include <string>
#include <vector>

#include "SettingsTool.h"

int main(int argc, char** argv)
{
    return hvkpush::RunSettingsTool(std::vector<std::string>(argv, argv + argc));
}
