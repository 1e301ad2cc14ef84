// The backup RAM file: loaded when a card opens, written back when it closes.
// What goes wrong is said on the standard error, with the system's reason.
#pragma once

struct Machine;

void load_backup_ram(Machine& m, const char* backup_path);
void close_cartridge(Machine& m, const char* backup_path);
// Writes the backup RAM of the open card now, the card staying open (a reset
// saves first). Returns 1, or 0 when nothing was written: no card, a backup
// file that could not be read at the start (it is kept as it is), or a save
// that failed.
int write_backup_ram(const Machine& m, const char* backup_path);
