# Effects that run beside the story as threads.
local int shade = 0

# Brightens the background step by step and starts again; the start parameter is the number
# of frames between steps.
*pulse
loop
  shade = (shade + 1) % 32
  LayerDraw source="bg" fill param=0x203050 + shade * 0x030303
  Wait frames=@start_int[1]
end
