; The counter card: every run adds one to each of the 8,192 bytes of backup
; RAM, then idles until the quit key. The file a run leaves is therefore all
; one value, one more than the file it found, so a save that was cut short
; or mixed with the old file shows at once.

        .include "hardware.inc"

        .zeropage
pointer:    .res 2

        .code
reset:
        sei
        csh
        cld
        ldx     #$FF
        txs
        lda     #BANK_BACKUP
        tam     #$04            ; page 2 ($4000): backup RAM
        stz     pointer
        lda     #$40
        sta     pointer+1
        ldx     #$20            ; 32 pages of 256 bytes
@page:  cly
@byte:  lda     (pointer),y
        inc     a
        sta     (pointer),y
        iny
        bne     @byte
        inc     pointer+1
        dex
        bne     @page
@idle:  bra     @idle

ignore:
        rti

        .segment "VECTORS"
        .word   ignore          ; IRQ2 / BRK
        .word   ignore          ; IRQ1 (VDC)
        .word   ignore          ; timer
        .word   ignore          ; NMI
        .word   reset
