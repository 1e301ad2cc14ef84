; The two-port card, for the multi-pad adapter: at each vertical blank it
; makes four scans, each reading port 1 and then port 2. Port 1's 6-button
; pad answers III-VI on every other scan; port 2's mouse gives its deltas
; over the four. Cells 1-8: port 1's I, II, Select, Run, Up, Right, Down,
; Left; 9-12 its III-VI; 13 a 6-button pad seen in port 1; 14 and 15 the
; mouse's I (left) and II (right). The sprite goes where the mouse goes.

        .include "cells_common.s"

SPRITE_LEFT = 32 + 120
SPRITE_TOP  = 64 + 112
SATB = $7F00
PATTERN = $5000

        .zeropage
pad_high:   .res 4              ; port 1's lines in each scan
pad_low:    .res 4
halves:     .res 4              ; port 2's with SEL high: the mouse's nibbles
mouse_low:  .res 1
directions: .res 1
buttons:    .res 1
extra:      .res 1
six:        .res 1
delta:      .res 1
pos_x:      .res 2
pos_y:      .res 2

        .code
reset:
        card_start
        lda #$05
        sta IRQ_MASK
        stz TIMER_CONTROL
        lda #<SPRITE_LEFT
        sta pos_x
        lda #>SPRITE_LEFT
        sta pos_x+1
        lda #<SPRITE_TOP
        sta pos_y
        lda #>SPRITE_TOP
        sta pos_y+1
        jsr cells_init
        st0 #VDC_MAWR
        st1 #<PATTERN
        st2 #>PATTERN
        st0 #VDC_VWR
        ldx #16
@plane0: st1 #$FF
        st2 #$FF
        dex
        bne @plane0
        ldx #48
@planes: st1 #$00
        st2 #$00
        dex
        bne @planes
        jsr write_sprite
        lda #$01
        sta VCE_ADDR_LO
        lda #$01
        sta VCE_ADDR_HI
        lda #$F8
        sta VCE_DATA_LO
        lda #$01
        sta VCE_DATA_HI
        st0 #VDC_DCR
        st1 #$10
        st2 #$00
        st0 #VDC_DVSSR
        st1 #<SATB
        st2 #>SATB
        st0 #VDC_CR
        st1 #$C8
        st2 #$00
        cli
@idle:  bra @idle

write_sprite:
        st0 #VDC_MAWR
        st1 #<SATB
        st2 #>SATB
        st0 #VDC_VWR
        lda pos_y
        sta a:VDC_DATA_LO
        lda pos_y+1
        sta a:VDC_DATA_HI
        lda pos_x
        sta a:VDC_DATA_LO
        lda pos_x+1
        sta a:VDC_DATA_HI
        st1 #<(PATTERN >> 5)
        st2 #>(PATTERN >> 5)
        st1 #$80
        st2 #$00
        rts

move_by_delta:
        sec
        lda <0,x
        sbc delta
        sta <0,x
        lda <1,x
        sbc #0
        bit delta
        bpl @positive
        clc
        adc #1
@positive:
        sta <1,x
        rts

; The mouse's two nibbles at halves + X as one delta (zero page has no
; Y-indexed load).
delta_at:
        lda halves,x
        asl a
        asl a
        asl a
        asl a
        ora halves+1,x
        sta delta
        rts

vdc_interrupt:
        pha
        phx
        phy
        lda a:VDC_AR
        clx
@scan:  clear_pulse             ; port 1, SEL high
        settle
        lda JOYPAD
        and #$0F
        sta pad_high,x
        stz JOYPAD
        settle
        lda JOYPAD              ; the buttons read moves the adapter on
        and #$0F
        sta pad_low,x
        lda #$01                ; port 2
        sta JOYPAD
        settle
        lda JOYPAD
        and #$0F
        sta halves,x
        stz JOYPAD
        settle
        lda JOYPAD
        and #$0F
        sta mouse_low
        inx
        cpx #4
        bne @scan

        ; Port 1: a scan whose directions read 0000 holds III-VI.
        stz six
        lda #$0F
        sta extra
        lda pad_high
        sta directions
        lda pad_low
        sta buttons
        lda pad_high
        bne @first_plain
        lda pad_low
        sta extra
        lda pad_high+1
        sta directions
        lda pad_low+1
        sta buttons
        inc six
        bra @show
@first_plain:
        lda pad_high+1
        bne @show
        lda pad_low+1
        sta extra
        inc six
@show:  lda directions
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
        lsr a
        lda #13
        jsr set_cell
        ; Port 2: the mouse's buttons, then its deltas.
        lda mouse_low
        eor #$0F
        ldx #14
        ldy #2
        jsr show_bits
        clx
        jsr delta_at
        ldx #pos_x
        jsr move_by_delta
        ldx #2
        jsr delta_at
        ldx #pos_y
        jsr move_by_delta
        jsr write_sprite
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
