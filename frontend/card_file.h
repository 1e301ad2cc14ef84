// Card files: a card image read from a file into a machine, with its backup
// file beside it (frontend/backup.h).
#pragma once
#include <string>

#include "machine/cartridge.h"

struct Machine;

// Reads a card file into the machine (not yet powered on): "<path>: <reason>"
// in *error when it is not one, the machine then as it was.
int read_rom_image(Machine& m, const char* card_path, std::string* error = nullptr,
                   CardBits bits = CardBits::automatic);
// Reads a card file and powers the machine on with a zeroed backup RAM.
int load_card_file(Machine& m, const char* path, std::string* error = nullptr);
// Whether path holds what the loader takes as a card image, read whole as
// the loader reads it: 1, or 0 with "<path>: <reason>" in *error. For front
// ends that say why before a run begins.
int check_card_file(const std::string& path, std::string* error);
// The digest a card goes by (its states, its own settings): of the image
// as the file holds it, the copier's header left out. 1, or 0 with
// "<path>: <reason>" in *error.
int card_file_digest(const std::string& path, std::string* hex, std::string* error = nullptr);
// Reads a card file, builds the bank table and loads the backup RAM from
// backup_path (zeros when there is none yet).
int open_cartridge(Machine& m, const char* card_path, const char* backup_path, std::string* error = nullptr,
                   CardBits bits = CardBits::automatic);
