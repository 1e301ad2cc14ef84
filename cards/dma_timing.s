; Counts the cycles from the raster request of line 220 to the end of the
; display controller's copies, as a test program on the console does, in
; eight display modes (256, 352 and 512 across by 222 and 224 lines from
; text_common.s, and 352 by 240 and 242 lines with VDS = 20 and VSW = 0) and
; five copies: the sprite table alone, VRAM-to-VRAM copies of 128, 256 and
; 512 words, and the sprite table then 256 words. Each is asked for by the
; raster handler of line 160, during the display, so it runs in the
; vertical blank that follows. Shows the forty counts.
;
; The method is vblank_timing.s's: the raster handler of line 220 reads the
; status (the acknowledge), waits a chosen number of cycles and reads it
; again; the count is the cycles from the request to the end of that second
; read, the 8-cycle interrupt entry included, and the figure the least count
; at which the second read sees the copy's end (bit 3 for the sprite table,
; bit 4 for VRAM) in two frames running. The main loop is a slide of NOPs
; the requests land in, each handler an even number of cycles back to its
; top, frames of 263 lines: the request lands on an instruction boundary in
; one frame and a cycle into a NOP in the next. The counts are stepped 512,
; 64 and 8 at a time until the bit shows, then from 8 below one at a time.
; The waits reach beyond 11,000 cycles, so the wait is a slide of its own:
; bank 2, all NOPs but the jump back at its end, at page 2, below the main
; slide (which runs on into the code at page 7, never into the wait).
;
; RAM: $2300 the forty figures (words, mode by mode, the copies in the order
; above), $2350 the least counts seen in either frame, $23A0 1 once all are
; done, $23A1 the figure being measured.
.include "hardware.inc"
.include "text.inc"

FIGURES  = $2300
EITHER   = $2350
DONE     = $23A0
CURRENT  = $23A1

MODES    = 8
KINDS    = 5
SLIDE    = $6000                ; bank 1 at pages 3-6: 16,384 NOPs
WAIT_END = $5FFD                ; bank 2 at page 2: NOPs up to the jump here
SYNC_LINE    = $40 + 160        ; asks for the copy; the slide's top
MEASURE_LINE = $40 + 220
; Cycles from the request to the end of the second read, less the wait.
PREFIX   = 48
FIRST    = 96                   ; the first count tried
LAST     = PREFIX + 17 + 2 * 8189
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
step:     .res 2                ; the coarse step
target:   .res 2                ; the count being tried
wcyc:     .res 2
base:     .res 2
figure:   .res 1                ; mode x 5 + kind
mode:     .res 1
kind:     .res 1
end_bit:  .res 1                ; the status bit of the copy's end
satb_reg: .res 1                ; DVSSR, or register 3 (nothing) when not asked for
lenr_reg: .res 1                ; LENR, or register 4
len_lo:   .res 1                ; LENR's value: the words less one
len_hi:   .res 1

.bss
wait_vec: .res 2

.code
        jmp SLIDE               ; the slide runs on into here: round again

reset:  card_start
        lda #2                  ; bank 2, the wait, at page 2
        tam #$04
        lda #1                  ; bank 1, the NOPs, at pages 3-6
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
        stz figure
        jsr set_figure
        jsr text_init
        text_at 2, 4
        text_string measuring
        jsr begin_figure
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
        st0 #VDC_RCR            ;  a sync request
        st1 #<MEASURE_LINE
        st2 #>MEASURE_LINE
        lda #1
        sta which
        ; The copies, the same instructions whichever are asked for, so
        ; that the handler's length stays even.
        lda satb_reg            ; the sprite table from $7F00
        sta a:VDC_AR
        st1 #$00
        st2 #$7F
        st0 #VDC_SOUR           ; VRAM $4000 to $5000, clear of the text
        st1 #$00
        st2 #$40
        st0 #VDC_DESR
        st1 #$00
        st2 #$50
        lda lenr_reg
        sta a:VDC_AR
        lda len_lo
        sta a:VDC_DATA_LO
        lda len_hi
        sta a:VDC_DATA_HI
        bra restart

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
        jmp (wait_vec)          ;  42, then the wait W: into bank 2's NOPs

; The end of the wait slide: W = 12 + 2 x the NOPs run, or 17 + 2 x them.
wait_done:
        lda w_odd               ;   4 after the jump back
        beq second_read         ;   8 taken
        php                     ;   6
        plp                     ;  13
second_read:
        lda a:VDC_AR            ;  48 + W: the count
        and end_bit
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

first:  lda seen
        sta seen0
        lda #6
        sta stage
        jmp restart

settling:
        dec settle
        bne @wait
        lda #2
        sta stage
@wait:  jmp restart

; Up a step at a time until the bit shows, then back a step and on with a
; step an eighth as long; at the step of 8, back 8 and one at a time.
coarse: lda seen
        beq @up
        sec
        lda target
        sbc step
        sta target
        lda target + 1
        sbc step + 1
        sta target + 1
        lda step
        cmp #8
        beq @pairs
        lsr step + 1
        ror step
        lsr step + 1
        ror step
        lsr step + 1
        ror step
        jsr aim
        jmp restart
@pairs: lda #4
        sta stage
        jsr aim
        jmp restart
@up:    clc
        lda target
        adc step
        sta target
        lda target + 1
        adc step + 1
        sta target + 1
        cmp #>LAST              ; beyond the slide: none found
        bcc @aim
        bne @none
        lda target
        cmp #<LAST
        bcc @aim
@none:  stz target
        stz target + 1
        jsr record_both
        jmp restart
@aim:   jsr aim
        jmp restart

second: lda seen
        ora seen0
        beq @next
        lda either
        bne @both
        lda #1
        sta either
        lda figure
        asl a
        tax
        lda target
        sta EITHER, x
        lda target + 1
        sta EITHER + 1, x
@both:  lda seen
        and seen0
        beq @next
        jsr record_both
        jmp restart
@next:  inc target
        bne @try
        inc target + 1
@try:   lda #4
        sta stage
        jsr aim
        jmp restart

; Keeps the figure and moves to the next, or shows them all.
record_both:
        lda figure
        asl a
        tax
        lda target
        sta FIGURES, x
        lda target + 1
        sta FIGURES + 1, x
        inc figure
        lda figure
        cmp #MODES * KINDS
        beq show
        jsr set_figure
        jmp begin_figure

; The screen of figures, at 256 x 224; no interrupts from here on.
show:   lda #8
        sta stage
        st0 #VDC_CR
        st1 #$80
        st2 #$00
        lda #1
        jsr set_mode
        jsr text_init
        text_at 2, 1
        text_string title
        text_at 1, 3
        text_string kinds
        stz mode
@mode:  lda mode                ; the mode's name on map row 4 + 3 x mode
        asl a
        clc
        adc mode
        adc #4
        jsr row_address
        lda base
        ora #1
        jsr write_at
        lda mode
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
        lda mode                ; its five figures on the row below
        asl a
        clc
        adc mode
        adc #5
        jsr row_address
        lda base
        jsr write_at
        lda mode                ; figure index mode x 5
        asl a
        asl a
        clc
        adc mode
        asl a
        tax
        ldy #KINDS
@fig:   st1 #$00                ; a space, then the number
        st2 #$01
        lda FIGURES, x
        sta text_num
        lda FIGURES + 1, x
        sta text_num + 1
        phx
        phy
        jsr text_number
        ply
        plx
        inx
        inx
        dey
        bne @fig
        inc mode
        lda mode
        cmp #MODES
        bne @mode
        lda #1
        sta DONE
        rts

; base = A x 32, a map row's first word.
row_address:
        sta base
        stz base + 1
        ldx #5
@shift: asl base
        rol base + 1
        dex
        bne @shift
        rts

; The write address at A (low byte) and base + 1 (high byte).
write_at:
        st0 #VDC_MAWR
        sta a:VDC_DATA_LO
        lda base + 1
        sta a:VDC_DATA_HI
        st0 #VDC_VWR
        rts

; The display mode and the copies of the figure in `figure`.
set_figure:
        lda figure
        sta CURRENT
        stz mode
        sta kind
@div:   lda kind                ; mode = figure / 5, kind = figure % 5
        cmp #KINDS
        bcc @split
        sbc #KINDS
        sta kind
        inc mode
        bra @div
@split: lda mode
        cmp #6
        bcs @tall
        jsr set_mode
        bra @copies
@tall:  pha                     ; 352 x 240 or 242: 352 x 224 with VDS 20,
        lda #3                  ; VSW 0 and the height
        jsr set_mode
        st0 #VDC_VSR
        st1 #$00
        st2 #$14
        st0 #VDC_VDW
        pla
        cmp #6
        bne @h242
        st1 #<239
        bra @high
@h242:  st1 #<241
@high:  st2 #$00
        st0 #VDC_VCR
        st1 #$04
        st2 #$00
@copies:
        ldx kind
        lda satb_regs, x
        sta satb_reg
        lda lenr_regs, x
        sta lenr_reg
        lda end_bits, x
        sta end_bit
        lda lengths_lo, x
        sta len_lo
        lda lengths_hi, x
        sta len_hi
        rts

satb_regs:  .byte VDC_DVSSR, 3, 3, 3, VDC_DVSSR
lenr_regs:  .byte 4, VDC_LENR, VDC_LENR, VDC_LENR, VDC_LENR
end_bits:   .byte $08, $10, $10, $10, $10
lengths_lo: .byte 0, <127, <255, <511, <255
lengths_hi: .byte 0, >127, >255, >511, >255

; The settling frames of the figure in `figure`.
begin_figure:
        lda #SETTLE
        sta settle
        stz stage
        stz either
        lda #<FIRST
        sta target
        lda #>FIRST
        sta target + 1
        stz step
        lda #2                  ; 512
        sta step + 1
        jmp aim

; wait_vec and w_odd for the count in target: a wait of target - PREFIX,
; of 12 + 2n cycles (even) or 17 + 2n (odd) for n NOPs.
aim:    sec
        lda target
        sbc #<PREFIX
        sta wcyc
        lda target + 1
        sbc #>PREFIX
        sta wcyc + 1
        lda wcyc
        and #1
        sta w_odd
        beq @even
        lda #17
        bra @less
@even:  lda #12
@less:  sta base
        sec
        lda wcyc
        sbc base
        sta wcyc
        bcs @half
        dec wcyc + 1
@half:  lsr wcyc + 1            ; the NOPs to run
        ror wcyc
        sec
        lda #<WAIT_END
        sbc wcyc
        sta wait_vec
        lda #>WAIT_END
        sbc wcyc + 1
        sta wait_vec + 1
        rts

no_irq: rti

measuring:  .asciiz "MEASURING"
title:      .asciiz "LINE 220 RASTER TO DMA END"
kinds:      .asciiz " SATB  V128  V256  V512  BOTH"
mode_names: .byte "256X222", 0
            .byte "256X224", 0
            .byte "352X222", 0
            .byte "352X224", 0
            .byte "512X222", 0
            .byte "512X224", 0
            .byte "352X240", 0
            .byte "352X242", 0

        .include "text_common.s"

.segment "WAIT"
        jmp wait_done

.segment "VECTORS"
        .word no_irq
        .word irq1
        .word no_irq
        .word no_irq
        .word reset
