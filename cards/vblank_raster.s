; A raster interrupt inside vertical blank, and one display interrupt
; handler for both causes, as the C toolchain's library has it: the handler
; reads the status once and runs the raster code when bit 2 is set and the
; vertical-blank code when bit 5 is set. The vertical-blank code counts its
; runs and scrolls the background one pixel to the left; the raster code,
; once a frame, keeps how many vertical-blank runs there were since its last
; run. On the console: one a frame, and the text moves a pixel a frame.
;
; RAM: $2300 vertical-blank runs in the last frame, $2301 raster runs
; (frames, wrapping), $2302 vertical-blank runs in all (word), $2304 the
; horizontal scroll (word).
.include "hardware.inc"
.include "text.inc"

RUNS_PER_FRAME = $2300
FRAMES         = $2301
VBLANK_RUNS    = $2302
SCROLL         = $2304

; 224 lines from $40: $124 is four lines into the blank after them.
RASTER_LINE    = $40 + 224 + 4

.zeropage
status: .res 1
runs:   .res 1
shown:  .res 1

.code
reset:  card_start
        lda #$07
        sta a:IRQ_MASK
        st0 #VDC_CR
        st1 #$00
        st2 #$00
        lda #1                  ; 256 x 224
        jsr set_mode
        jsr text_init
        text_at 2, 4
        text_string title
        text_at 2, 6
        text_string runs_text
        stz runs
        stz FRAMES
        stz shown
        stz VBLANK_RUNS
        stz VBLANK_RUNS + 1
        stz SCROLL
        stz SCROLL + 1
        st0 #VDC_RCR
        st1 #<RASTER_LINE
        st2 #>RASTER_LINE
        st0 #VDC_CR             ; background, raster and vertical-blank interrupts
        st1 #$8C
        st2 #$00
        lda #$05                ; the display controller's interrupt only
        sta a:IRQ_MASK
        cli

; Shows the count once a frame; the handler selects registers of its own,
; so the text is written with interrupts held.
main:   lda FRAMES
        cmp shown
        beq main
        sta shown
        sei
        lda RUNS_PER_FRAME
        sta text_num
        stz text_num + 1
        text_at 24, 6
        jsr text_number
        cli
        bra main

irq1:   pha
        lda a:VDC_AR            ; the status, acknowledged
        sta status
        bbr2 status, @blank
        lda runs                ; the raster code
        sta RUNS_PER_FRAME
        stz runs
        inc FRAMES
@blank: bbr5 status, @done
        inc runs                ; the vertical-blank code
        inc VBLANK_RUNS
        bne @scroll
        inc VBLANK_RUNS + 1
@scroll:
        inc SCROLL
        bne @write
        inc SCROLL + 1
@write: st0 #VDC_BXR
        lda SCROLL
        sta a:VDC_DATA_LO
        lda SCROLL + 1
        sta a:VDC_DATA_HI
@done:  pla
        rti

no_irq: rti

title:      .asciiz "RASTER LINE IN VERTICAL BLANK"
runs_text:  .asciiz "VBLANK RUNS A FRAME"

        .include "text_common.s"

.segment "VECTORS"
        .word no_irq
        .word irq1
        .word no_irq
        .word no_irq
        .word reset
