; The 6-button pad card: at each vertical blank it scans port 1 twice, as
; games that look for a 6-button pad do. One scan of two answers 0000 for
; the directions, which no pad can hold, and III-VI in place of I, II,
; Select and Run. Cells 1-8: I, II, Select, Run, Up, Right, Down, Left;
; cells 9-12: III, IV, V, VI; cell 13: a 6-button pad seen.

        .include "cells_common.s"

        .zeropage
high0:      .res 1
low0:       .res 1
high1:      .res 1
low1:       .res 1
directions: .res 1
buttons:    .res 1
extra:      .res 1
six:        .res 1

        .code
reset:
        card_start
        lda #$05                    ; only the display controller may interrupt
        sta IRQ_MASK
        stz TIMER_CONTROL
        jsr cells_init
        st0 #VDC_CR
        st1 #$88                    ; background on, interrupt at vertical blank
        st2 #$00
        cli
@idle:  bra @idle

; One scan of port 1: the directions' lines in X, the buttons' in A.
scan:
        clear_pulse
        settle
        lda JOYPAD
        and #$0F
        tax
        stz JOYPAD
        settle
        lda JOYPAD
        and #$0F
        rts

vdc_interrupt:
        pha
        phx
        phy
        lda a:VDC_AR                ; reading the status acknowledges it
        jsr scan
        stx high0
        sta low0
        jsr scan
        stx high1
        sta low1
        stz six
        lda #$0F                    ; III-VI released unless a scan shows them
        sta extra
        lda high0
        bne @first_plain
        lda low0
        sta extra
        lda high1
        sta directions
        lda low1
        sta buttons
        inc six
        bra @show
@first_plain:
        sta directions
        lda low0
        sta buttons
        lda high1
        bne @show
        lda low1
        sta extra
        inc six
@show:  lda directions              ; the pad byte: lines low when pressed
        asl a
        asl a
        asl a
        asl a
        ora buttons
        eor #$FF
        ldx #1
        ldy #8
        jsr show_bits
        lda extra
        eor #$0F
        ldx #9
        ldy #4
        jsr show_bits
        lda six
        lsr a                       ; into the carry
        lda #13
        jsr set_cell
        ply
        plx
        pla
        rti

no_interrupt:
        rti

        .segment "VECTORS"
        .word no_interrupt          ; IRQ2 / BRK
        .word vdc_interrupt         ; IRQ1: display controller
        .word no_interrupt          ; timer
        .word no_interrupt          ; NMI
        .word reset
