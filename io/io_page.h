// Decoder of the hardware page (bank 0xFF): picks the device by address bits 10-12.
#pragma once
#include <cstdint>

uint8_t io_read(uint16_t address);
void io_write(uint16_t address, uint8_t value);
