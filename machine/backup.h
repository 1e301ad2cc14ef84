// The backup RAM file: loaded when a card opens, written back when it closes.
#pragma once

void load_backup_ram(const char* backup_path);
void close_cartridge(const char* backup_path);
// Writes the backup RAM of the open card now, the card staying open (a reset
// saves first). Returns 1, or 0 when nothing was written: no card, a backup
// file that could not be read at the start (it is kept as it is), or a save
// that failed (reported on the standard error).
int write_backup_ram(const char* backup_path);
