// The backup RAM file: loaded when a card opens, written back when it closes.
#pragma once

void load_backup_ram(const char* backup_path);
void close_cartridge(const char* backup_path);
