; Start-up shared by the sound cards: pages mapped, interrupts off and held
; back at the controller, every channel's wave table loaded with one cycle of
; a sine. The card then programs its own channel and idles in `idle`, or
; takes timer interrupts in `timer_irq` if it defines one.

        .include "hardware.inc"

        .zeropage
counter:    .res 1
level:      .res 1

        .code
reset:
        card_start
        lda     #$07            ; hold back IRQ2, the display and the timer
        sta     IRQ_MASK
        stz     TIMER_CONTROL

        ; One sine cycle into each channel's table; the write index goes
        ; round once and ends where it began.
        ldx     #5
@channel:
        stx     PSG_SELECT
        stz     PSG_CONTROL     ; off and not direct while the table loads
        ldy     #0
@entry: lda     sine,y
        sta     PSG_WAVE
        iny
        cpy     #32
        bne     @entry
        dex
        bpl     @channel

        jsr     setup
idle:   bra     idle

nothing:
        rti

sine:   .byte $10,$13,$15,$18,$1A,$1C,$1E,$1F,$1F,$1F,$1E,$1C,$1A,$18,$15,$13
        .byte $10,$0C,$0A,$07,$05,$03,$01,$00,$00,$00,$01,$03,$05,$07,$0A,$0C
