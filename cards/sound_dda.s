; Direct samples on channel 1 fed by the timer interrupt: the timer runs out
; every 1,024 cycles (reload 0) and every fourth interrupt flips the sample
; between 31 and 0, a square wave of 8 x 1,024 cycles per period, about
; 875 Hz.

        .include "sound_common.s"

setup:
        lda     #$FF
        sta     PSG_MAIN
        lda     #1
        sta     PSG_SELECT
        lda     #$FF
        sta     PSG_BALANCE
        lda     #$DF            ; on, direct, volume 31
        sta     PSG_CONTROL
        stz     PSG_WAVE
        stz     level
        lda     #4
        sta     counter
        stz     TIMER_RELOAD
        lda     #1
        sta     TIMER_CONTROL
        lda     #$03            ; the timer alone may interrupt
        sta     IRQ_MASK
        cli
        rts

timer_irq:
        pha
        sta     IRQ_STATUS      ; acknowledge
        dec     counter
        bne     @done
        lda     #4
        sta     counter
        lda     level
        eor     #$1F
        sta     level
        sta     PSG_WAVE
@done:  pla
        rti

        .segment "VECTORS"
        .word   nothing, nothing, timer_irq, nothing, reset
