# The QALMIR demo: a hillside, a character who fades in while walking to the middle, and a
# message. It runs until Escape is pressed.
str player = "traveller"

*SYSTEM_START
LayerSet path="bg" image="images/bg" priority=1
LayerSet path="chara" image="images/chara" priority=2 x=112 y=230 opacity=0
# A plain layer needs a picture; a missing image gives an empty one that the size then fills.
LayerSet path="message" image="none" width=600 height=100 priority=3 x=20 y=360 opacity=0
TextTarget layer="message" charDelay=20
thread start "enter" at enter(2)

> Welcome, {player}.
> This game was compiled by qalmir-compile.

> Press Escape to leave.

while @key_escape <= 0
  Wait frames=1
end
Quit
