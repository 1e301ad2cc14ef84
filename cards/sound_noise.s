; Noise on channel 4 at rate 0, the slowest noise clock (3,000 steps a
; second), full volume, both sides at full level.

        .include "sound_common.s"

setup:
        lda     #$FF
        sta     PSG_MAIN
        lda     #4
        sta     PSG_SELECT
        lda     #$FF
        sta     PSG_BALANCE
        lda     #$80            ; noise on, rate 0
        sta     PSG_NOISE
        lda     #$9F
        sta     PSG_CONTROL
        rts

        .segment "VECTORS"
        .word   nothing, nothing, nothing, nothing, reset
