#include "programming/programming_startup.h"

#include "programming/kwa3000_groups.h"
#include "programming/kwa3000_keyboard.h"
#include "programming/kwa3000_list_tables.h"
#include "programming/kwa3000_messages.h"
#include "programming/kwa3000_plu.h"
#include "programming/kwa3000_prices.h"
#include "programming/kwa3000_time_attendance.h"
#include "registers/registers_startup.h"

void RegisterProgrammingClasses()
{
    static bool done = false;
    if (done)
        return;
    done = true;
    kwa::prg::RegisterKwa3000ListTables();
    kwa::prg::RegisterKwa3000Groups();
    kwa::prg::RegisterKwa3000Keyboard();
    kwa::prg::RegisterKwa3000Messages();
    kwa::prg::RegisterKwa3000Plu();
    kwa::prg::RegisterKwa3000Prices();
    kwa::prg::RegisterKwa3000TimeAttendance();
    RegisterRegisterClasses();
}
