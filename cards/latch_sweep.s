; Moves a write of BYR, CR or BXR across the point in the line where the
; display controller takes the register for the next line, a cycle at a
; time, and shows which row each write lands on: BYR, then CR, then BXR, at
; 256, 352 and 512 dots across (the 5.37, 7.16 and 10.74 MHz dot clocks),
; 224 lines, each of the nine for FRAMES frames, round and round.
;
; Thirteen raster requests a frame, for rows 16, 32, ... 208 (band k's first
; row is 16 + 16k). The handler of band k writes the register's low byte
; once (STA to the data port; the high byte is never written) with an
; instruction that ends first + k cycles after the request, the 8-cycle
; interrupt entry included, counted as if the entry began on the request's
; own cycle. Exactly a line (455 cycles) later it writes the register back,
; so one row of the band is marked: the row the first write was taken for,
; the band's first row when the write came before the latch, the next row
; when it came after. The marks:
;   BYR  the row shows line 249 of the map, solid yellow (the write back
;        puts the scroll where the band's own rows are again)
;   CR   background off: the row is the border colour, red
;   BXR  scrolled 4 across: the yellow stripe at the left of every tile
;        moves to the tile's middle
; Each band shows its offset. Column 252 of every row shows a mark and
; nothing else.
;
; The request lands in the main loop, a slide of two-cycle NOPs (bank 1,
; mapped at pages 2-6), so the entry begins 0 or 1 cycle after it. Every
; handler takes an even number of cycles and returns to the top of the
; slide; the bands are an even number of lines apart and a frame is 263
; lines of 455 cycles, an odd count: the bands of one frame share the case,
; and the two cases come in turn, frame by frame. Where the entry begins a
; cycle late, every write lands a cycle later than its offset says.
;
; RAM: $2300 the configuration shown (0-8: BYR at 256, 352, 512, then CR,
; then BXR), $2301 the first band's offset.
.include "hardware.inc"
.include "text.inc"

CONFIG   = $2300
FIRST    = $2301

SLIDE    = $4000                ; bank 1 at pages 2-6: 40,960 NOPs
BANDS    = 13
FIRST_ROW = 16
BAND_LINES = 16                 ; even: see above
FRAMES   = 32                   ; frames of each configuration
; Cycles from the request to the end of the timed write, less the wait.
PREFIX   = 53
WAIT_NOPS = 64

STRIPE_TILE = $140              ; after the font's $100-$13F
SOLID_TILE  = $141

.zeropage
status:   .res 1
band:     .res 1                ; 2 x the band whose request comes next
mark:     .res 1                ; the value of the timed write
sel:      .res 1                ; the register being swept
left:     .res 1                ; frames before the next configuration
config:   .res 1
reg:      .res 1                ; 0 BYR, 1 CR, 2 BXR
offset:   .res 1
tmp:      .res 1
base:     .res 2

.bss
waits:    .res 2 * BANDS        ; where each band's wait begins
odds:     .res 2 * BANDS        ; 1 where the wait is odd
restores: .res 2 * BANDS        ; the value written back, low bytes
sel_copy: .res 1                ; sel, outside the zero page

.code
        jmp SLIDE               ; the slide runs on into here: round again

reset:  card_start
        lda #1                  ; bank 1, the NOPs, at pages 2-6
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
        jsr text_init
        jsr add_tiles
        stz config
        jsr configure
        st0 #VDC_RCR
        st1 #<($40 + FIRST_ROW)
        st2 #>($40 + FIRST_ROW)
        st0 #VDC_CR             ; background, raster and vertical-blank interrupts
        st1 #$8C
        st2 #$00
        lda sel
        sta a:VDC_AR
        lda #$05
        sta a:IRQ_MASK
        cli
        jmp SLIDE

; Cycles from the entry's first cycle are in the right-hand column.
irq1:                           ;   8
        pha                     ;  11
        phx                     ;  14
        lda a:VDC_AR            ;  20  the status, acknowledged
        sta status              ;  24
        bbs2 status, raster     ;  30 (32 taken)
        bbr5 status, no_cause   ;  36 (38 taken)
        stz band                ;  40  vertical blank
        st0 #VDC_BYR            ;  the next frame's first row shows line 0
        st1 #0
        st2 #0                  ;  55
        st0 #VDC_RCR            ;  the first band's request, even after a
        st1 #<($40 + FIRST_ROW) ;  frame that missed some
        st2 #>($40 + FIRST_ROW) ;  70
        dec left                ;  76
        bne @same               ;  80 taken
        jsr next_config
@same:  lda sel_copy            ;  85
        sta a:VDC_AR            ;  91
        jmp restart             ;  95, and 31 more: 126

no_cause:                       ;  38
        php                     ;  45
        plp
        jmp restart             ;  49, and 31 more: 80

raster: ldx band                ;  36
        lda mark                ;  40
        jmp (waits, x)          ;  47, then the wait W

wait_odd:
        .res WAIT_NOPS, $EA
odd_end:
        php                     ;  W = 11 + 2 x the NOPs run
        plp
        jmp timed
wait_even:
        .res WAIT_NOPS, $EA     ;  W = 2 x the NOPs run
timed:  sta a:VDC_DATA_LO       ;  53 + W: the band's offset
        lda restores, x         ;  +5
        .res 222, $EA           ;  +449
        sta a:VDC_DATA_LO       ;  +455: the write back, a line later
        lda odds, x             ;   5
        beq @even               ;   4 taken
        php                     ;   2 and 7: odd with an odd wait
        plp
@even:  lda rcr_rows, x         ;  the next band's request
        st0 #VDC_RCR
        sta a:VDC_DATA_LO
        lda rcr_rows + 1, x
        sta a:VDC_DATA_HI
        lda sel_copy            ;   5, from RAM: the count stays even
        sta a:VDC_AR
        inx
        inx
        cpx #2 * BANDS
        bne @keep               ;   4 taken, 2 and 2 not
        ldx #0
@keep:  stx band                ;  569 + W, and 31 more: even

; Back to the top of the slide, so that the next request lands in NOPs.
restart:
        tsx                     ;   2
        lda #<SLIDE             ;   4
        sta $2100 + 4, x        ;   9  the return address, pushed by the entry
        lda #>SLIDE             ;  11
        sta $2100 + 5, x        ;  16
        plx                     ;  20
        pla                     ;  24
        rti                     ;  31

next_config:
        inc config
        lda config
        cmp #9
        bne configure
        stz config

; Sets up the configuration in `config`: the display mode, the map and the
; bands' waits.
configure:
        lda #FRAMES
        sta left
        ldx config
        stx CONFIG
        lda cfg_first, x
        sta FIRST
        lda cfg_reg, x
        sta reg
        lda cfg_width, x        ; 256, 352, 512 x 224: modes 1, 3, 5
        asl a
        inc a
        jsr set_mode
        ldx reg
        lda reg_select, x
        sta sel
        sta sel_copy
        lda reg_mark, x
        sta mark

        ldx #0
        lda FIRST
        sta offset
@band:  lda offset
        sec
        sbc #PREFIX
        jsr aim
        ldy reg
        lda reg_restore, y
        cpy #0
        bne @keep               ; BYR: the band's first row
        lda band_rows, x
@keep:  sta restores, x
        inc offset
        inx
        inx
        cpx #2 * BANDS
        bne @band

        st0 #VDC_MAWR           ; the map: stripes for BXR, blank for the others
        st1 #$00
        st2 #$00
        st0 #VDC_VWR
        ldx #<STRIPE_TILE
        lda reg
        cmp #2
        beq @fill
        ldx #$00                ; the space
@fill:  ldy #4
@page:  cla
@word:  stx a:VDC_DATA_LO
        st2 #>STRIPE_TILE
        dec a
        bne @word
        dey
        bne @page
        text_at 0, 31           ; the line BYR's mark shows
        ldx #32
@solid: st1 #<SOLID_TILE
        st2 #>SOLID_TILE
        dex
        bne @solid

        text_at 2, 1
        lda reg
        asl a
        asl a
        clc
        adc #<reg_names
        sta text_ptr
        cla
        adc #>reg_names
        sta text_ptr + 1
        jsr text_write
        text_string at_text
        ldx config
        lda cfg_width, x
        asl a
        asl a
        clc
        adc #<width_names
        sta text_ptr
        cla
        adc #>width_names
        sta text_ptr + 1
        jsr text_write
        text_string dots_text

        lda #<(3 * 32 + 2)      ; band k's text at (2, 3 + 2k): its rows 8-15
        sta base
        lda #>(3 * 32 + 2)
        sta base + 1
        lda FIRST
        sta offset
        ldy #BANDS
@text:  phy
        st0 #VDC_MAWR
        lda base
        sta a:VDC_DATA_LO
        lda base + 1
        sta a:VDC_DATA_HI
        st0 #VDC_VWR
        lda offset
        sta text_num
        stz text_num + 1
        jsr text_number
        text_string cycles_text
        clc
        lda base
        adc #64
        sta base
        bcc @next
        inc base + 1
@next:  inc offset
        ply
        dey
        bne @text
        rts

; waits and odds of the band 2k = X for a wait of A cycles (at least 11).
aim:    lsr a
        bcs @odd
        sta tmp                 ; W / 2 NOPs before timed
        sec
        lda #<timed
        sbc tmp
        sta waits, x
        lda #>timed
        sbc #0
        sta waits + 1, x
        stz odds, x
        rts
@odd:   sec                     ; (W - 11) / 2 NOPs before odd_end
        sbc #5
        sta tmp
        sec
        lda #<odd_end
        sbc tmp
        sta waits, x
        lda #>odd_end
        sbc #0
        sta waits + 1, x
        lda #1
        sta odds, x
        rts

; The stripe (colour 2 at each line's left pixel) and solid colour 2 tiles;
; colour 2 yellow and the border red.
add_tiles:
        st0 #VDC_MAWR
        st1 #<(STRIPE_TILE * 16)
        st2 #>(STRIPE_TILE * 16)
        st0 #VDC_VWR
        ldx #8
@stripe:
        st1 #$00
        st2 #$80
        dex
        bne @stripe
        ldx #8
@upper1:
        st1 #$00
        st2 #$00
        dex
        bne @upper1
        ldx #8
@solid: st1 #$00
        st2 #$FF
        dex
        bne @solid
        ldx #8
@upper2:
        st1 #$00
        st2 #$00
        dex
        bne @upper2
        lda #2
        sta a:VCE_ADDR_LO
        stz a:VCE_ADDR_HI
        lda #<$01F8
        sta a:VCE_DATA_LO
        lda #>$01F8
        sta a:VCE_DATA_HI
        stz a:VCE_ADDR_LO
        lda #1
        sta a:VCE_ADDR_HI
        lda #<$0038
        sta a:VCE_DATA_LO
        lda #>$0038
        sta a:VCE_DATA_HI
        rts

no_irq: rti

; The first band's offset for each configuration: the published latch
; point less seven, so that both cases' splits fall inside the sweep.
cfg_first:  .byte 81, 76, 93, 81, 77, 93, 83, 78, 94
cfg_reg:    .byte 0, 0, 0, 1, 1, 1, 2, 2, 2
cfg_width:  .byte 0, 1, 2, 0, 1, 2, 0, 1, 2
reg_select: .byte VDC_BYR, VDC_CR, VDC_BXR
reg_mark:   .byte 248, $0C, 4   ; line 249; background off; 4 across
reg_restore: .byte 0, $8C, 0
reg_names:  .byte "BYR", 0, "CR", 0, 0, "BXR", 0
width_names: .byte "256", 0, "352", 0, "512", 0
at_text:    .asciiz " LATCH AT "
dots_text:  .asciiz " DOTS"
cycles_text: .asciiz " CYCLES"

; Each band's first row, and the raster line of the next band's request.
band_rows:
        .repeat BANDS, i
        .word FIRST_ROW + BAND_LINES * i
        .endrep
rcr_rows:
        .repeat BANDS - 1, i
        .word $40 + FIRST_ROW + BAND_LINES * (i + 1)
        .endrep
        .word $40 + FIRST_ROW

        .include "text_common.s"

.segment "VECTORS"
        .word no_irq
        .word irq1
        .word no_irq
        .word no_irq
        .word reset
