/*
 * Runs the registration function of each programming table group once, in a fixed sequence, and
 * ends with the register layer's own registration. A new table group needs its header included
 * here and its call placed ahead of that last one.
 */
#include "programming/programming_startup.h"

#include "programming/kwa3000_card_reader.h"
#include "programming/kwa3000_condiment_tables.h"
#include "programming/kwa3000_fnct_kys.h"
#include "programming/kwa3000_groups.h"
#include "programming/kwa3000_invt_itm.h"
#include "programming/kwa3000_kbd_layout.h"
#include "programming/kwa3000_keyboard.h"
#include "programming/kwa3000_list_tables.h"
#include "programming/kwa3000_messages.h"
#include "programming/kwa3000_plu.h"
#include "programming/kwa3000_prices.h"
#include "programming/kwa3000_rs232_config.h"
#include "programming/kwa3000_system_options.h"
#include "programming/kwa3000_tax_table.h"
#include "programming/kwa3000_time_attendance.h"
#include "registers/registers_startup.h"

void RegisterProgrammingClasses()
{
    // A plain bool is enough as a guard because the program runs on one thread.
    static bool done = false;
    if (done)
        return;
    // Set ahead of the calls, so a nested call made from one of them would return at once instead
    // of registering twice.
    done = true;
    kwa::prg::RegisterKwa3000ListTables();
    kwa::prg::RegisterKwa3000Groups();
    kwa::prg::RegisterKwa3000Keyboard();
    kwa::prg::RegisterKwa3000Messages();
    kwa::prg::RegisterKwa3000Plu();
    kwa::prg::RegisterKwa3000FnctKys();
    kwa::prg::RegisterKwa3000InvtItm();
    kwa::prg::RegisterKwa3000Prices();
    kwa::prg::RegisterKwa3000TimeAttendance();
    kwa::prg::RegisterKwa3000SystemOptions();
    kwa::prg::RegisterKwa3000RS232Config();
    kwa::prg::RegisterKwa3000CardReader();
    kwa::prg::RegisterKwa3000CondimentTables();
    kwa::prg::RegisterKwa3000TaxTable();
    kwa::prg::RegisterKwa3000KbdLayout();
    RegisterRegisterClasses();
}
