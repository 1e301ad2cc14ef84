; A sine tone on channel 0 (period 224: 499.4 Hz, volume 31) with the right
; nibble of both the main and the channel balance at 0: the left side plays
; at unity gain, the right at the table's floor, 100 / 16384 (44.3 dB down).

        .include "sound_common.s"

setup:
        lda     #$F0
        sta     PSG_MAIN
        stz     PSG_SELECT
        lda     #224
        sta     PSG_FREQ_LO
        stz     PSG_FREQ_HI
        lda     #$F0
        sta     PSG_BALANCE
        lda     #$9F
        sta     PSG_CONTROL
        rts

        .segment "VECTORS"
        .word   nothing, nothing, nothing, nothing, reset
