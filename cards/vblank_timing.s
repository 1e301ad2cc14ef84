; Counts the cycles from the raster request of line 220 to the vertical-blank
; request, in each display mode of text_common.s (256, 352 and 512 across by
; 222 and 224 lines), and shows the six counts.
;
; The raster handler of line 220 reads the status (the acknowledge), waits a
; chosen number of cycles and reads it again. The count is the cycles from
; the request to the end of that second read, the 8-cycle interrupt entry
; included, taken when the entry begins on the request's own cycle; the
; figure is the least count at which the second read sees bit 5. It is
; stepped 32 at a time until bit 5 shows, then from 32 below one at a time.
;
; The request lands in the main loop, a slide of two-cycle NOPs (bank 1,
; mapped at pages 2-6), so the entry begins 0 or 1 cycle after it. Every
; handler takes an even number of cycles and returns to the top of the
; slide, and a frame is 263 lines of 455 cycles, an odd count: the two
; cases come in turn, frame by frame. Each count is tried in two frames
; running: the figure is the least count seen in both, the one seen in
; either is one less.
;
; RAM: $2300 the six figures (words, in the table's order), $2310 the six
; least counts seen in either frame, $2320 1 once all six are done, $2321
; the mode being measured.
.include "hardware.inc"
.include "text.inc"

FIGURES  = $2300
EITHER   = $2310
DONE     = $2320
MODE     = $2321

SLIDE    = $4000                ; bank 1 at pages 2-6: 20,480 NOPs
SYNC_LINE    = $40 + 160        ; puts the slide's top within 60 lines
MEASURE_LINE = $40 + 220
; Cycles from the request to the end of the second read, less the wait.
PREFIX   = 48
WAIT_NOPS = 1024                ; NOPs in each wait slide
FIRST    = 96                   ; the first count tried in a mode
LAST     = PREFIX + 7 + 2 * WAIT_NOPS
COARSE   = 32
SETTLE   = 3                    ; frames in a new mode before measuring

.zeropage
status:   .res 1
which:    .res 1                ; 0: the next raster request is the sync line
stage:    .res 1                ; 0 settle, 2 coarse, 4 first of a pair, 6 second, 8 done
settle:   .res 1
seen:     .res 1
seen0:    .res 1
either:   .res 1                ; 1 once a count was seen in either frame
w_odd:    .res 1
target:   .res 2                ; the count being tried
wcyc:     .res 2
base:     .res 2
mode:     .res 1

.bss
wait_vec: .res 2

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
        stz DONE
        stz mode
        cla
        jsr set_mode
        jsr text_init
        text_at 2, 4
        text_string measuring
        jsr begin_mode
        stz which
        st0 #VDC_RCR
        st1 #<SYNC_LINE
        st2 #>SYNC_LINE
        st0 #VDC_CR             ; background, raster and vertical-blank interrupts
        st1 #$8C
        st2 #$00
        lda #$05
        sta a:IRQ_MASK
        cli
        jmp SLIDE

; Cycles from the entry's first cycle are in the right-hand column.
irq1:                           ;   8
        pha                     ;  11
        lda a:VDC_AR            ;  17  the status, acknowledged
        sta status              ;  21
        bbr2 status, vblank     ;  27 (29 taken)
        lda which               ;  31
        bne measure             ;  35 taken
        st0 #VDC_RCR            ;  a sync request: 33 so far
        st1 #<MEASURE_LINE
        st2 #>MEASURE_LINE      ;  48
        lda #1
        sta which               ;  54
        bra restart             ;  58, and 34 more: 92

vblank: php                     ;  29: no cause of ours, the read acknowledged it
        plp                     ;  36, and 34 more: 70

; Back to the top of the slide, so that the next request lands in NOPs.
restart:
        phx                     ;   3
        tsx                     ;   5
        lda #<SLIDE             ;   7
        sta $2100 + 4, x        ;  12  the return address, pushed by the entry
        lda #>SLIDE             ;  14
        sta $2100 + 5, x        ;  19
        plx                     ;  23
        pla                     ;  27
        rti                     ;  34

measure:
        jmp (wait_vec)          ;  42, then the wait W

wait_even:
        .res WAIT_NOPS, $EA
        jmp second_read         ;  W = 4 + 2 x the NOPs run
wait_odd:
        .res WAIT_NOPS, $EA
        php                     ;  W = 7 + 2 x the NOPs run
        plp
second_read:
        lda a:VDC_AR            ;  48 + W: the count
        and #$20
        sta seen
        st0 #VDC_RCR
        st1 #<SYNC_LINE
        st2 #>SYNC_LINE
        stz which
        lda w_odd               ; an odd wait: seven cycles more, so that
        beq @even               ; the handler's length stays even
        php
        plp
@even:  ldx stage
        jmp (stages, x)

stages: .word settling, coarse, first, second, restart

; The first of two frames at a count: 144 cycles and the wait W in all, or
; 149 and W for an odd W: an even count either way.
        .include "stepping_common.s"

second: lda seen
        ora seen0
        beq @next
        lda either
        bne @both
        lda #1
        sta either
        lda mode
        asl a
        tax
        lda target
        sta EITHER, x
        lda target + 1
        sta EITHER + 1, x
@both:  lda seen
        and seen0
        beq @next
        jsr record
        jmp restart
@next:  inc target
        bne @try
        inc target + 1
@try:   lda #4
        sta stage
        jsr aim
        jmp restart

; Keeps the figure and moves to the next mode, or shows all six.
record:
        lda mode
        asl a
        tax
        lda target
        sta FIGURES, x
        lda target + 1
        sta FIGURES + 1, x
        inc mode
        lda mode
        cmp #6
        beq show
        jsr set_mode
        jmp begin_mode

; The screen of figures, at 256 x 224; no interrupts from here on.
show:   lda #8
        sta stage
        st0 #VDC_CR
        st1 #$80
        st2 #$00
        lda #1
        jsr set_mode
        text_at 2, 4
        text_string title
        text_at 2, 6
        text_string title2
        ldy #0
@line:  phy
        tya                     ; map row 8 + 2 x mode
        asl a
        clc
        adc #8
        sta base
        stz base + 1
        ldx #5                  ; x 32 + column 4
@shift: asl base
        rol base + 1
        dex
        bne @shift
        lda base
        ora #4
        st0 #VDC_MAWR
        sta a:VDC_DATA_LO
        lda base + 1
        sta a:VDC_DATA_HI
        st0 #VDC_VWR
        ply
        phy
        tya
        asl a
        asl a
        asl a
        clc
        adc #<mode_names
        sta text_ptr
        cla
        adc #>mode_names
        sta text_ptr + 1
        jsr text_write
        ply
        phy
        tya
        asl a
        tax
        lda FIGURES, x
        sta text_num
        lda FIGURES + 1, x
        sta text_num + 1
        jsr text_number
        ply
        iny
        cpy #6
        bne @line
        lda #1
        sta DONE
        rts

; The settling frames of the mode in `mode`.
begin_mode:
        lda mode
        sta MODE
        lda #SETTLE
        sta settle
        stz stage
        stz either
        lda #<FIRST
        sta target
        lda #>FIRST
        sta target + 1
        jmp aim


no_irq: rti

measuring:  .asciiz "MEASURING"
title:      .asciiz "LINE 220 RASTER TO VBLANK"
title2:     .asciiz "IN CPU CYCLES"
mode_names: .byte "256X222", 0
            .byte "256X224", 0
            .byte "352X222", 0
            .byte "352X224", 0
            .byte "512X222", 0
            .byte "512X224", 0

        .include "text_common.s"

.segment "VECTORS"
        .word no_irq
        .word irq1
        .word no_irq
        .word no_irq
        .word reset
