#include "tests/support/testdriver.h"

#include <cstring>
#include <utility>

namespace testdriver
{
Config config;
Log log;

namespace
{
RwInt32 currentMode = 0;
bool opened = false;
bool started = false;

const std::vector<RwVideoModeInfo> modeList = {
    {800, 600, 32, 0, 60, 0x500},
    {640, 480, 16, rwVIDEOMODEEXCLUSIVE, 60, 0x200},
    {640, 480, 32, rwVIDEOMODEEXCLUSIVE, 60, 0x500},
    {1024, 768, 32, rwVIDEOMODEEXCLUSIVE, 60, 0x500},
};

template <int Slot> RwBool standardFunction(void*, void*, RwInt32)
{
    log.standardCalls.push_back(Slot);
    return 1;
}

template <int... Slots>
void fillStandards(RwStandardFunc* table, std::integer_sequence<int, Slots...>)
{
    ((table[Slots] = standardFunction<Slots>), ...);
}

RwBool system(RwInt32 request, void* out, void* in, RwInt32 number);

RwDevice record = {
    1.0f, system, 0.0f, 1.0f, nullptr, nullptr, nullptr, nullptr, nullptr, nullptr, {},
};

RwBool system(RwInt32 request, void* out, void* in, RwInt32 number)
{
    log.requests.push_back(request);
    switch (request)
    {
        case rwDEVICESYSTEMOPEN:
            log.openParameter = in;
            if (config.failOpen)
                return 0;
            opened = true;
            return 1;
        case rwDEVICESYSTEMCLOSE:
            if (config.failClose)
                return 0;
            opened = false;
            return 1;
        case rwDEVICESYSTEMSTART:
            if (config.failStart)
                return 0;
            started = true;
            return 1;
        case rwDEVICESYSTEMSTOP:
            if (config.failStop)
                return 0;
            started = false;
            return 1;
        case rwDEVICESYSTEMREGISTER:
            *static_cast<RwDevice*>(out) = record;
            return 1;
        case rwDEVICESYSTEMGETNUMMODES:
            *static_cast<RwInt32*>(out) = static_cast<RwInt32>(modeList.size());
            return 1;
        case rwDEVICESYSTEMGETMODEINFO:
            if (number < 0 || number >= static_cast<RwInt32>(modeList.size()))
                return 0;
            *static_cast<RwVideoModeInfo*>(out) = modeList[number];
            return 1;
        case rwDEVICESYSTEMUSEMODE:
            if (number < 0 || number >= static_cast<RwInt32>(modeList.size()))
                return 0;
            currentMode = number;
            return 1;
        case rwDEVICESYSTEMGETMODE:
            *static_cast<RwInt32*>(out) = currentMode;
            return 1;
        case rwDEVICESYSTEMSTANDARDS:
            fillStandards(static_cast<RwStandardFunc*>(out),
                          std::make_integer_sequence<int, rwSTDFUNCNUMOFSTANDARD>{});
            return 1;
        case rwDEVICESYSTEMGETNUMSUBSYSTEMS:
            if (config.leaveSubSystemsToEngine)
                return 0;
            *static_cast<RwInt32*>(out) = 1;
            return 1;
        case rwDEVICESYSTEMGETSUBSYSTEMINFO:
            if (config.leaveSubSystemsToEngine || number != 0)
                return 0;
            std::strcpy(static_cast<RwSubSystemInfo*>(out)->name, subSystemName());
            return 1;
        case rwDEVICESYSTEMGETCURRENTSUBSYSTEM:
            if (config.leaveSubSystemsToEngine)
                return 0;
            *static_cast<RwInt32*>(out) = 0;
            return 1;
        case rwDEVICESYSTEMSETSUBSYSTEM:
            if (config.leaveSubSystemsToEngine)
                return 0;
            return number == 0;
        case rwDEVICESYSTEMFINALIZESTART:
        case rwDEVICESYSTEMINITIATESTOP:
            return 1;
        default:
            return 0;
    }
}

RwDevice* getDeviceRecord() { return &record; }
RwBool attachPlugins() { return config.failAttach ? 0 : 1; }

const RwDriverEntry driverEntry = {getDeviceRecord, attachPlugins};
} // namespace

const std::vector<RwVideoModeInfo>& modes() { return modeList; }
RwInt32 selectedMode() { return currentMode; }

void reset()
{
    config = Config{};
    log = Log{};
    currentMode = 0;
}

const RwDriverEntry* entry() { return &driverEntry; }

const char* subSystemName() { return "Test memory device"; }
} // namespace testdriver
