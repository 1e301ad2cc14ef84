; A steady tone on channel 0 at the period PERIOD the including card sets:
; 3,579,545.6 / (32 x PERIOD) Hz, full volume, both sides at full level.

        .include "sound_common.s"

setup:
        lda     #$FF
        sta     PSG_MAIN
        stz     PSG_SELECT
        lda     #<PERIOD
        sta     PSG_FREQ_LO
        lda     #>PERIOD
        sta     PSG_FREQ_HI
        lda     #$FF
        sta     PSG_BALANCE
        lda     #$9F            ; on, volume 31
        sta     PSG_CONTROL
        rts

        .segment "VECTORS"
        .word   nothing, nothing, nothing, nothing, reset
