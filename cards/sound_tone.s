; A steady sine tone on channel 2: period 200, so 35,795,456 / (320 x 200)
; = 559.3 Hz, full volume, both sides at full level. Channel 2 rather than
; 0 so that the channel select is exercised.

        .include "sound_common.s"

setup:
        lda     #$FF
        sta     PSG_MAIN
        lda     #2
        sta     PSG_SELECT
        lda     #200
        sta     PSG_FREQ_LO
        stz     PSG_FREQ_HI
        lda     #$FF
        sta     PSG_BALANCE
        lda     #$9F            ; on, volume 31
        sta     PSG_CONTROL
        rts

        .segment "VECTORS"
        .word   nothing, nothing, nothing, nothing, reset
