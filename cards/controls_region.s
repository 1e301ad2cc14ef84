; The region card: at each vertical blank it reads the joypad port once and
; shows its top four bits in cells 1-4 (bit 4 first): bits 4 and 5 always
; set, bit 6 the console's country (set on a TurboGrafx-16), bit 7 set
; while no CD unit is attached.

        .include "cells_common.s"

        .code
reset:
        card_start
        lda #$05
        sta IRQ_MASK
        stz TIMER_CONTROL
        jsr cells_init
        st0 #VDC_CR
        st1 #$88
        st2 #$00
        cli
@idle:  bra @idle

vdc_interrupt:
        pha
        phx
        phy
        lda a:VDC_AR
        clear_pulse
        settle
        lda JOYPAD
        lsr a
        lsr a
        lsr a
        lsr a
        ldx #1
        ldy #4
        jsr show_bits
        ply
        plx
        pla
        rti

no_interrupt:
        rti

        .segment "VECTORS"
        .word no_interrupt
        .word vdc_interrupt
        .word no_interrupt
        .word no_interrupt
        .word reset
