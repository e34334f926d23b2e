function schema=Controller(wrapper)
builder=RozizarAdizir.ElementSchemaBuilder('Controller','testdata/statements_setup.dnv');
builder.description=sprintf('');
t=builder.parameter('n');
t.init(3);
t=builder.parameter('mode');
t.init('pi');
t=builder.output('gain');
t.init(0);
builder.setup(wrapper(@setup,wrapper));
schema=builder.finish;
end
function setup(this,wrapper)
switch this.mode
case 'p'
this.gain=1;
case pm_value('pi','pid')
this.gain=2;
otherwise
this.gain=0;
end
switch this.n
case 1
x=1;
end
for i=1:this.n
if i==2
continue;
end
total=accumulate(i),
other=-i;
end
for j=10:-1:1
while j>5
j=j-1;
if j<0
break;
elseif j==0
break
end
end
end
if isempty(this.gain)
return;
end
f=@(a,b)a+b*this.gain;
g=@()0;
this.through=s.field.sub(2)+c{1}'-z.(name)+[1,(-2);this.n,4].^2;
end
