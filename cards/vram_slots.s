; Measures what a block transfer of 32 or 16 bytes into the display
; controller's VRAM port costs, as a console test program does: while the
; controller draws (at 256 and 352 across), with no sprites or 16 sprites on
; the line whose sprites it fetches meanwhile, and in vertical blank. Shows
; the ten counts in cycles.
;
; The method is vblank_timing.s's: a raster handler waits a chosen number of
; cycles and reads the status; the least count at which the read sees the
; event (bit 5, vertical blank, for the transfers in the display; bit 3, the
; sprite table copy's end, for those in vertical blank) is the figure. Here
; the handler first waits a fixed delay and runs the transfer, so the
; figure falls by what the transfer costs. Each case is measured twice,
; with the transfer into the controller and with the same transfer into
; work RAM, which costs 17 + 6 a byte exactly: the cost into the controller
; is that, plus the work RAM figure, less the controller's.
;
; The transfers in the display start on the raster request of line 219 and
; run across the end of its picture, where the controller fetches line
; 220's sprites: the 16 sprites, where there are any, cover lines 212-227.
;
; RAM: $2300 the ten costs (words, in the order of `cases`), $2320 1 once
; all are done, $2321 the measurement under way, $2340 the twenty raw
; figures.
.include "hardware.inc"
.include "text.inc"

COSTS    = $2300
DONE     = $2320
MEASURE  = $2321
RAW      = $2340

SLIDE    = $4000                ; bank 1 at pages 2-6: 20,480 NOPs
SYNC_LINE    = $40 + 160
PREFIX   = 48
WAIT_NOPS = 1024                ; NOPs in each wait slide
DELAY_NOPS = 256                ; NOPs in the delay slide
LAST     = PREFIX + 7 + 2 * WAIT_NOPS
COARSE   = 32
SETTLE   = 3                    ; frames in a new case before measuring
CASES    = 10
SAT      = $7F00                ; the sprite table in VRAM
PATTERN  = $5000                ; the sprites' pattern in VRAM
SPARE    = $6000                ; where the measured transfers write

.zeropage
status:   .res 1
which:    .res 1                ; 0: the next raster request is the sync line
stage:    .res 1                ; 0 settle, 2 coarse, 4 first of a pair, 6 second, 8 done
settle:   .res 1
seen:     .res 1
seen0:    .res 1
either:   .res 1
w_odd:    .res 1
target:   .res 2
wcyc:     .res 2
base:     .res 2
index:    .res 1                ; the measurement: case x 2, + 1 into the controller
event:    .res 1                ; the status bit the second read looks for
line:     .res 2                ; the measuring line's raster compare
count:    .res 1

.bss
wait_vec:  .res 2
delay_vec: .res 2
tia_vec:   .res 2
sink:      .res 2

.code
        jmp SLIDE

reset:  card_start
        lda #1
        tam #$04
        tam #$08
        tam #$10
        tam #$20
        tam #$40
        lda #$07
        sta a:IRQ_MASK
        st0 #VDC_CR
        st1 #$00
        st2 #$00
        stz DONE
        stz index
        cla
        jsr set_mode
        jsr text_init
        jsr sprites_init
        text_at 2, 4
        text_string measuring
        jsr begin_measure
        stz which
        st0 #VDC_RCR
        st1 #<SYNC_LINE
        st2 #>SYNC_LINE
        lda #$05
        sta a:IRQ_MASK
        cli
        jmp SLIDE

; Cycles from the entry's first cycle are in the right-hand column.
irq1:                           ;   8
        pha                     ;  11
        lda a:VDC_AR            ;  17  the status, acknowledged
        sta status              ;  21
        bbr2 status, other      ;  27 (29 taken)
        lda which               ;  31
        bne measure             ;  35 taken
        st0 #VDC_RCR            ;  a sync request
        lda line
        sta a:VDC_DATA_LO
        lda line + 1
        sta a:VDC_DATA_HI
        st0 #VDC_MAWR           ;  the transfer's words go to spare VRAM
        st1 #<SPARE
        st2 #>SPARE
        st0 #VDC_VWR
        lda #1
        sta which
        bra restart

other:  php                     ;  no cause of ours, the read acknowledged it
        plp

restart:
        phx
        tsx
        lda #<SLIDE
        sta $2100 + 4, x
        lda #>SLIDE
        sta $2100 + 5, x
        plx
        pla
        rti

measure:
        jmp (delay_vec)         ;  42, then the delay

delay:  .res DELAY_NOPS, $EA
        jmp (tia_vec)

; Into the controller's VRAM port, or into work RAM at the same cost but
; for the controller's waits. Each then runs the wait W.
tia_vdc32:
        st0 #VDC_VWR
        tia pattern_bytes, VDC_DATA_LO, 32
        jmp (wait_vec)
tia_ram32:
        st0 #VDC_VWR
        tia pattern_bytes, sink, 32
        jmp (wait_vec)
tia_vdc16:
        st0 #VDC_VWR
        tia pattern_bytes, VDC_DATA_LO, 16
        jmp (wait_vec)
tia_ram16:
        st0 #VDC_VWR
        tia pattern_bytes, sink, 16
        jmp (wait_vec)

wait_even:
        .res WAIT_NOPS, $EA
        jmp second_read
wait_odd:
        .res WAIT_NOPS, $EA
        php
        plp
second_read:
        lda a:VDC_AR
        and event
        sta seen
        st0 #VDC_RCR
        st1 #<SYNC_LINE
        st2 #>SYNC_LINE
        stz which
        lda w_odd
        beq @even
        php
        plp
@even:  ldx stage
        jmp (stages, x)

stages: .word settling, coarse, first, second, restart

        .include "stepping_common.s"

; The figure is the least count seen in either frame of a pair: a transfer
; into the controller may take an odd number of cycles, and then the two
; frames of a pair meet the request alike.
second: lda seen
        ora seen0
        bne @found
        inc target
        bne @try
        inc target + 1
@try:   lda #4
        sta stage
        jsr aim
        jmp restart
@found: jsr record
        jmp restart

; Keeps the figure and moves to the next measurement, or shows the costs.
record: lda index
        asl a
        tax
        lda target
        sta RAW, x
        lda target + 1
        sta RAW + 1, x
        inc index
        lda index
        cmp #2 * CASES
        beq show
        jmp begin_measure

; The costs, into the controller: 17 + 6 n + the RAM figure - its own.
show:   lda #8
        sta stage
        ldx #0
        ldy #0
@cost:  lda cases + 2, y        ; the transfer: 0 for 32 bytes
        beq @long
        lda #<(17 + 6 * 16)
        sta base
        lda #>(17 + 6 * 16)
        bra @sum
@long:  lda #<(17 + 6 * 32)
        sta base
        lda #>(17 + 6 * 32)
@sum:   sta base + 1
        clc
        lda base
        adc RAW, x
        sta base
        lda base + 1
        adc RAW + 1, x
        sta base + 1
        sec
        lda base
        sbc RAW + 2, x
        sta base
        lda base + 1
        sbc RAW + 3, x
        sta base + 1
        phx
        txa
        lsr a
        tax
        lda base
        sta COSTS, x
        lda base + 1
        sta COSTS + 1, x
        plx
        inx
        inx
        inx
        inx
        tya
        clc
        adc #CASE_SIZE
        tay
        cpx #4 * CASES
        bne @cost
        st0 #VDC_CR
        st1 #$80
        st2 #$00
        lda #1
        jsr set_mode
        text_at 1, 4
        text_string title
        stz count
@line:  lda count               ; map row 7 + 2 x case, column 2
        asl a
        clc
        adc #7
        sta base
        stz base + 1
        ldx #5
@shift: asl base
        rol base + 1
        dex
        bne @shift
        lda base
        ora #2
        st0 #VDC_MAWR
        sta a:VDC_DATA_LO
        lda base + 1
        sta a:VDC_DATA_HI
        st0 #VDC_VWR
        lda count               ; 16 characters a name
        asl a
        asl a
        asl a
        asl a
        clc
        adc #<case_names
        sta text_ptr
        cla
        adc #>case_names
        sta text_ptr + 1
        jsr text_write
        lda count
        asl a
        tax
        lda COSTS, x
        sta text_num
        lda COSTS + 1, x
        sta text_num + 1
        jsr text_number
        inc count
        lda count
        cmp #CASES
        bne @line
        lda #1
        sta DONE
        rts

; A measurement's mode, sprites, line, delay, transfer and event, from its
; case; then its settling frames.
begin_measure:
        lda index
        sta MEASURE
        lsr a
        tax                     ; x CASE_SIZE
        cla
@mul:   cpx #0
        beq @got
        clc
        adc #CASE_SIZE
        dex
        bra @mul
@got:   tay
        phy
        lda cases, y            ; the display mode
        jsr set_mode
        ply
        st0 #VDC_CR             ; background and the raster interrupt, sprites as the case says
        lda cases + 1, y
        sta a:VDC_DATA_LO
        st2 #$00
        lda index               ; even: into work RAM
        and #1
        eor #1
        sta base
        lda cases + 2, y        ; the transfer's length
        asl a
        ora base
        asl a
        tax
        lda tia_table, x
        sta tia_vec
        lda tia_table + 1, x
        sta tia_vec + 1
        sec                     ; the delay: the slide's last NOPs
        lda #<(delay + DELAY_NOPS)
        sbc cases + 3, y
        sta delay_vec
        lda #>(delay + DELAY_NOPS)
        sbc #0
        sta delay_vec + 1
        lda cases + 4, y
        sta event
        lda cases + 5, y
        sta line
        lda cases + 6, y
        sta line + 1
        lda cases + 7, y
        sta target
        lda cases + 8, y
        sta target + 1
        lda #SETTLE
        sta settle
        stz stage
        jmp aim


; 16 sprites side by side over lines 212-227, one pattern of colour 1, and
; the sprite table copied at every vertical blank.
sprites_init:
        st0 #VDC_MAWR
        st1 #<PATTERN
        st2 #>PATTERN
        st0 #VDC_VWR
        ldx #16                 ; plane 0 all set, planes 1-3 clear
@p0:    st1 #$FF
        st2 #$FF
        dex
        bne @p0
        ldx #48
@p123:  st1 #$00
        st2 #$00
        dex
        bne @p123
        st0 #VDC_MAWR
        st1 #<SAT
        st2 #>SAT
        st0 #VDC_VWR
        ldx #0
@sprite:
        st1 #<(64 + 212)        ; y
        st2 #>(64 + 212)
        txa                     ; x: 32 + 16 n
        asl a
        asl a
        asl a
        asl a
        clc
        adc #32
        sta a:VDC_DATA_LO
        cla
        adc #0
        sta a:VDC_DATA_HI
        st1 #<(PATTERN / 32)    ; pattern number x 2
        st2 #>(PATTERN / 32)
        st1 #$80                ; in front, palette 0, 16 x 16
        st2 #$00
        inx
        cpx #64
        beq @done
        cpx #16
        bcc @sprite
@rest:  st1 #$00                ; the other 48 off the screen
        st2 #$00
        st1 #$00
        st2 #$00
        st1 #$00
        st2 #$00
        st1 #$00
        st2 #$00
        inx
        cpx #64
        bne @rest
@done:  lda #$01                ; sprite colour 1 yellow
        sta a:VCE_ADDR_LO
        lda #$01
        sta a:VCE_ADDR_HI
        lda #$C7
        sta a:VCE_DATA_LO
        lda #$01
        sta a:VCE_DATA_HI
        st0 #VDC_DCR
        st1 #$10
        st2 #$00
        st0 #VDC_DVSSR
        st1 #<SAT
        st2 #>SAT
        rts

no_irq: rti

; Per case: the display mode (text_common.s), CR's low byte, the transfer
; (0: 32 bytes, 1: 16), the delay in NOPs, the status bit looked for, the
; measuring line's raster compare, and the first count tried.
CASE_SIZE = 9
.macro case mode, cr, length, nops, bit, raster, first
        .byte mode, cr, length, nops, bit
        .word raster, first
.endmacro
cases:
        case 0, $84, 0, 153, $20, $40 + 219, 700   ; 256, no sprites, 32 bytes
        case 0, $C4, 0, 153, $20, $40 + 219, 600   ; 256, 16 sprites
        case 0, $84, 1, 162, $20, $40 + 219, 900   ; 256, no sprites, 16 bytes
        case 0, $C4, 1, 162, $20, $40 + 219, 800
        case 2, $84, 0, 150, $20, $40 + 219, 700   ; 352
        case 2, $C4, 0, 150, $20, $40 + 219, 600
        case 2, $84, 1, 164, $20, $40 + 219, 900
        case 2, $C4, 1, 164, $20, $40 + 219, 800
        case 0, $C4, 0, 20, $08, $40 + 223, 600    ; vertical blank, 32 bytes
        case 0, $C4, 1, 20, $08, $40 + 223, 700    ; and 16

tia_table:
        .word tia_vdc32, tia_ram32, tia_vdc16, tia_ram16

pattern_bytes:
        .res 32, $00

measuring:  .asciiz "MEASURING"
title:      .asciiz "BLOCK TRANSFER TO VRAM, CYCLES"
case_names: .byte "256 32B NONE   ", 0
            .byte "256 32B 16 SPR ", 0
            .byte "256 16B NONE   ", 0
            .byte "256 16B 16 SPR ", 0
            .byte "352 32B NONE   ", 0
            .byte "352 32B 16 SPR ", 0
            .byte "352 16B NONE   ", 0
            .byte "352 16B 16 SPR ", 0
            .byte "VBLANK 32B     ", 0
            .byte "VBLANK 16B     ", 0

        .include "text_common.s"

.segment "VECTORS"
        .word no_irq
        .word irq1
        .word no_irq
        .word no_irq
        .word reset
