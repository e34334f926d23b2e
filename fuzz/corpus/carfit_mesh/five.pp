<PickedPoints>
<point x="1" y="2" z="3" name="a"/>
<point x="-1.5" y="0" z="2e1"/>
<point x="0" y="0" z="0"/>
</PickedPoints>
