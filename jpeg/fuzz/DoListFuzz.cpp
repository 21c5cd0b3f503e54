// Fuzz target: arbitrary sequences of do-list operations keep the list's invariants.
#include "jpeg/Pixmend.h"

#include <cstddef>
#include <cstdint>
#include <cstdlib>

// Runs a random sequence of do-list edits, undos and redos on one engine, so each step meets the
// state left by the earlier ones. Every three bytes give an operation and two signed arguments
// from -128 to 127; one or two leftover bytes are ignored. The list's invariants are tested after
// each step.
extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    using namespace pixmend;
    TPixmend engine;
    for (size_t i = 0; i + 2 < size; i += 3) {
        const auto a = static_cast<Integer>(static_cast<int8_t>(data[i + 1]));
        const auto b = static_cast<Integer>(static_cast<int8_t>(data[i + 2]));
        switch (data[i] % 12) {
        case 0:
            // Bit 7 also takes part in the remainder: 12 gives case 0 with false, 132 (0x84) gives
            // it with true.
            engine.AddDoList(a, b, (data[i] & 0x80) != 0);
            break;
        case 1:
            engine.AmendDoList(a, b);
            break;
        case 2:
            engine.AddRepairDHTList();
            break;
        case 3:
            engine.AddRepairDQTList();
            break;
        case 4:
            engine.AddAdjustByteList(static_cast<Cardinal>(a));
            break;
        case 5:
            engine.AddRepairDRI(a, static_cast<Byte>(b));
            break;
        case 6:
            engine.AddModifyDRI(a, static_cast<Byte>(b));
            break;
        case 7:
            engine.AddModifyOneBitList(a, static_cast<Byte>(b));
            break;
        case 8:
            engine.UnDo();
            break;
        case 9:
            engine.ReDo();
            break;
        case 10: {
            Integer s = 0;
            Integer n = 0;
            engine.GetCurrDoList(s, n);
            break;
        }
        default:
            engine.Init();
            break;
        }
        // DoList may hold more entries than DoListNum counts, but never fewer, and an empty list
        // must offer no undo.
        if (engine.DoListNum < 0 || static_cast<size_t>(engine.DoListNum) > engine.DoList.size() ||
            engine.UndoSteps() < 0 || (engine.DoListNum == 0 && engine.CheckUnDo())) {
            std::abort();
        }
    }
    return 0;
}
