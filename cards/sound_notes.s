; A note every 8 frames on channel 0, timed by the display's vertical-blank
; interrupt: the note sounds for 4 frames and is switched off for 4, and
; the notes go round four pitches (periods 400, 300, 200, 150). The wave is
; a square that starts high; switched off, the channel restarts it at entry
; 0, so every note begins with its first sample.

        .include "sound_common.s"

setup:
        lda     #$FF
        sta     PSG_MAIN
        stz     PSG_SELECT
        ldy     #32             ; the square, over the sine (the index is back at 0)
@square:
        lda     #$1F
        cpy     #17
        bcs     @high
        lda     #$00
@high:  sta     PSG_WAVE
        dey
        bne     @square
        lda     #$FF
        sta     PSG_BALANCE
        stz     counter
        stz     level           ; the next note, 0-3
        st0     #VDC_CR         ; interrupt at vertical blank, nothing shown
        st1     #$08
        st2     #$00
        lda     #$05            ; the display alone may interrupt
        sta     IRQ_MASK
        cli
        rts

vdc_irq:
        pha
        phx
        lda     a:VDC_AR        ; reading the status acknowledges it
        lda     counter
        and     #7
        beq     @note_on
        cmp     #4
        bne     @done
        stz     PSG_CONTROL     ; off
        bra     @done
@note_on:
        ldx     level
        lda     period_lo,x
        sta     PSG_FREQ_LO
        lda     period_hi,x
        sta     PSG_FREQ_HI
        lda     #$9F
        sta     PSG_CONTROL
        inx
        txa
        and     #3
        sta     level
@done:  inc     counter
        plx
        pla
        rti

period_lo:  .byte <400, <300, <200, <150
period_hi:  .byte >400, >300, >200, >150

        .segment "VECTORS"
        .word   nothing, vdc_irq, nothing, nothing, reset
